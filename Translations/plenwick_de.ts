<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>plenwick::SettingsForm</name>
    <message>
        <source>not asked yet</source>
        <translation>noch nicht gefragt</translation>
    </message>
    <message>
        <source>unavailable (no notification service is running)</source>
        <translation>nicht verfügbar (kein Benachrichtigungsdienst läuft)</translation>
    </message>
    <message>
        <source>allowed</source>
        <translation>erlaubt</translation>
    </message>
    <message>
        <source>limited</source>
        <translation>eingeschränkt</translation>
    </message>
    <message>
        <source>Output folder</source>
        <translation>Zielordner</translation>
    </message>
    <message>
        <source>~/Pictures/Socials (created on first export)</source>
        <translation>~/Pictures/Socials (beim ersten Export angelegt)</translation>
    </message>
    <message>
        <source>Show in File Manager</source>
        <translation>Im Dateimanager zeigen</translation>
    </message>
    <message>
        <source>Reset to defaults</source>
        <translation>Standard wiederherstellen</translation>
    </message>
    <message>
        <source>Notifications</source>
        <translation>Benachrichtigungen</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Enable notifications</source>
        <translation>Benachrichtigungen aktivieren</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>Check for Updates…</source>
        <translation>Nach Updates suchen…</translation>
    </message>
    <message>
        <source>Buy me a coffee</source>
        <translation>Spendier mir einen Kaffee</translation>
    </message>
</context>
<context>
    <name>plenwick::SettingsWindow</name>
    <message>
        <source>Plenwick</source>
        <translation>Plenwick</translation>
    </message>
    <message>
        <source>Check for Updates…</source>
        <translation>Nach Updates suchen…</translation>
    </message>
    <message>
        <source>Export Photos…</source>
        <translation>Fotos exportieren…</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Export Photos</source>
        <translation>Fotos exportieren</translation>
    </message>
</context>
<context>
    <name>plenwick::ShareLauncher</name>
    <message>
        <source>Photos (%1)</source>
        <translation>Fotos (%1)</translation>
    </message>
</context>
<context>
    <name>plenwick::ShareTexts</name>
    <message>
        <source>Plenwick</source>
        <translation>Plenwick</translation>
    </message>
    <message>
        <source>Exporting for Instagram, Threads and Facebook…</source>
        <translation>Exportieren für Instagram, Threads und Facebook…</translation>
    </message>
    <message>
        <source>Exporting for Instagram, Threads and Facebook… %1 of %2</source>
        <translation>Exportieren für Instagram, Threads und Facebook… %1 von %2</translation>
    </message>
    <message numerus="yes">
        <source>Exported %n photo(s) to Socials</source>
        <translation>
            <numerusform>%n Foto nach Socials exportiert</numerusform>
            <numerusform>%n Fotos nach Socials exportiert</numerusform>
        </translation>
    </message>
    <message>
        <source>Plenwick failed on %1: %2</source>
        <translation>Plenwick scheiterte an %1: %2</translation>
    </message>
    <message numerus="yes">
        <source> (%n exported)</source>
        <translation>
            <numerusform> (%n exportiert)</numerusform>
            <numerusform> (%n exportiert)</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>, %n item(s) skipped</source>
        <translation>
            <numerusform>, %n Element übersprungen</numerusform>
            <numerusform>, %n Elemente übersprungen</numerusform>
        </translation>
    </message>
    <message>
        <source>Update available: open Plenwick</source>
        <translation>Update verfügbar: Plenwick öffnen</translation>
    </message>
    <message>
        <source>Plenwick failed: %1</source>
        <translation>Plenwick scheiterte: %1</translation>
    </message>
    <message>
        <source>not a readable image</source>
        <translation>kein lesbares Bild</translation>
    </message>
    <message>
        <source>could not encode JPEG</source>
        <translation>JPEG konnte nicht erzeugt werden</translation>
    </message>
    <message>
        <source>cancelled</source>
        <translation>abgebrochen</translation>
    </message>
</context>
<context>
    <name>plenwick::SpecSection</name>
    <message>
        <source>Width</source>
        <translation>Breite</translation>
    </message>
    <message>
        <source>Longest edge</source>
        <translation>Längste Kante</translation>
    </message>
    <message>
        <source>Rule</source>
        <translation>Regel</translation>
    </message>
    <message>
        <source>Pixels</source>
        <translation>Pixel</translation>
    </message>
    <message>
        <source>JPEG quality</source>
        <translation>JPEG-Qualität</translation>
    </message>
</context>
<context>
    <name>plenwick::UpdateCheck</name>
    <message>
        <source>The update feed is not an appcast that names a build.</source>
        <translation>Der Update-Feed ist kein Appcast, der einen Build nennt.</translation>
    </message>
</context>
<context>
    <name>plenwick::Updater</name>
    <message>
        <source>The check was stopped.</source>
        <translation>Die Suche wurde abgebrochen.</translation>
    </message>
    <message>
        <source>The update feed is larger than a feed can be.</source>
        <translation>Der Update-Feed ist größer, als ein Feed sein kann.</translation>
    </message>
    <message>
        <source>The update server could not be reached: %1.</source>
        <translation>Der Update-Server war nicht erreichbar: %1.</translation>
    </message>
    <message>
        <source>The update server answered with HTTP status %1.</source>
        <translation>Der Update-Server antwortete mit HTTP-Status %1.</translation>
    </message>
    <message>
        <source>Software Update</source>
        <translation>Softwareaktualisierung</translation>
    </message>
    <message>
        <source>You’re up to date.</source>
        <translation>Alles ist auf dem neuesten Stand.</translation>
    </message>
    <message>
        <source>Plenwick %1 is the newest version available.</source>
        <translation>Plenwick %1 ist die neueste verfügbare Version.</translation>
    </message>
    <message>
        <source>A new version of Plenwick is available.</source>
        <translation>Eine neue Version von Plenwick ist verfügbar.</translation>
    </message>
    <message>
        <source>Build %1 has been published; you have %2.</source>
        <translation>Build %1 ist erschienen; installiert ist %2.</translation>
    </message>
    <message>
        <source>Download…</source>
        <translation>Herunterladen…</translation>
    </message>
    <message>
        <source>Later</source>
        <translation>Später</translation>
    </message>
    <message>
        <source>The update check failed.</source>
        <translation>Die Suche nach Updates ist fehlgeschlagen.</translation>
    </message>
</context>
</TS>
