"""GNOME Files' extension, loaded with the real Nautilus 4.0 bindings the way GNOME Files loads it.

Arguments: the built extension, the fixtures folder, the image types the exporter decodes (";"
between them) and the menu label.
"""
import importlib.util
import os
import shutil
import sys
import tempfile
import time
import unittest

import gi

gi.require_version("Nautilus", "4.0")
from gi.repository import Gio, GObject, Nautilus  # noqa: E402

EXTENSION, FIXTURES, DECODED, LABEL = sys.argv[1:5]
DECODED = [t for t in DECODED.split(";") if t]


class FileInfo(GObject.GObject, Nautilus.FileInfo):
    """A file as GNOME Files hands it to extensions: its location and the content type GIO gives
    it, or a type the test names."""

    def __init__(self, path, mime_type=None):
        super().__init__()
        self.file = Gio.File.new_for_path(path)
        self.mime_type = mime_type or self.file.query_info(
            "standard::content-type", Gio.FileQueryInfoFlags.NONE, None
        ).get_content_type()

    def do_get_location(self):
        return self.file

    def do_get_mime_type(self):
        return self.mime_type

    def do_is_mime_type(self, mime_type):
        return Gio.content_type_is_a(self.mime_type, mime_type)


def load_providers():
    """The menu providers of the extension, found as nautilus-python finds them."""
    spec = importlib.util.spec_from_file_location("plenwick_extension", EXTENSION)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return [
        value()
        for value in vars(module).values()
        if isinstance(value, type) and issubclass(value, Nautilus.MenuProvider)
    ]


def wait_for(condition):
    deadline = time.monotonic() + 30
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.01)
    return True


class NautilusExtensionTests(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)
        providers = load_providers()
        self.assertEqual(len(providers), 1)
        self.provider = providers[0]

    def copy(self, fixture, name):
        path = os.path.join(self.folder, name)
        shutil.copyfile(os.path.join(FIXTURES, fixture), path)
        return path

    def items(self, files):
        return self.provider.get_file_items(files)

    def test_offers_the_item_for_photos_it_reads_and_nowhere_else(self):
        jpeg = FileInfo(self.copy("orientation/Landscape_6.jpg", "-beach at noon.jpg"))
        png = FileInfo(self.copy("alpha/basn6a08.png", "sticker.png"))
        heic = FileInfo(self.copy("heic/arrow.heic", "arrow.heic"))
        text_path = os.path.join(self.folder, "notes.txt")
        with open(text_path, "w") as text_file:
            text_file.write("not a photo\n")
        text = FileInfo(text_path)
        cases = [
            ("one JPEG", [jpeg], True),
            ("photos of several types", [jpeg, png, heic], True),
            ("a text file", [text], False),
            ("photos and a text file", [jpeg, text], False),
            ("nothing", [], False),
            ("SVG, which the exporter does not read", [FileInfo(text_path, "image/svg+xml")], False),
            ("BMP, which the exporter does not read", [FileInfo(text_path, "image/bmp")], False),
        ]
        cases += [(t, [FileInfo(text_path, t)], True) for t in DECODED]
        for name, files, offered in cases:
            with self.subTest(name):
                items = self.items(files)
                self.assertEqual(len(items), 1 if offered else 0)
                if offered:
                    self.assertEqual(items[0].props.label, LABEL)
                    self.assertEqual(items[0].props.icon, "plenwick")

    def test_activating_starts_the_share_with_the_paths_and_does_not_wait(self):
        record = os.path.join(self.folder, "arguments")
        release = os.path.join(self.folder, "release")
        ended = os.path.join(self.folder, "ended")
        programs = os.path.join(self.folder, "bin")
        os.mkdir(programs)
        stand_in = os.path.join(programs, "plenwick-share")
        with open(stand_in, "w") as script:
            script.write(
                "#!/bin/sh\n"
                f"printf '%s\\n' \"$@\" > '{record}.part' && mv '{record}.part' '{record}'\n"
                f"for i in $(seq 400); do [ -e '{release}' ] && break; sleep 0.05; done\n"
                f"touch '{ended}'\n"
            )
        os.chmod(stand_in, 0o755)

        def let_the_share_end():
            open(release, "w").close()
            wait_for(lambda: os.path.exists(ended))

        self.addCleanup(let_the_share_end)
        old_path = os.environ["PATH"]
        os.environ["PATH"] = f"{programs}:{old_path}"
        self.addCleanup(os.environ.__setitem__, "PATH", old_path)

        paths = [
            self.copy("orientation/Landscape_6.jpg", "-beach at noon.jpg"),
            self.copy("alpha/basn6a08.png", "50% off #2.png"),
        ]
        [item] = self.items([FileInfo(path) for path in paths])
        item.activate()

        self.assertFalse(os.path.exists(ended), "GNOME Files waited for the share to end")
        self.assertTrue(wait_for(lambda: os.path.exists(record)), "plenwick-share never started")
        with open(record) as arguments:
            self.assertEqual(arguments.read().splitlines(), ["--", *paths])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
