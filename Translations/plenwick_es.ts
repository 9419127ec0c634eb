<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_ES">
<context>
    <name>plenwick::SettingsForm</name>
    <message>
        <source>not asked yet</source>
        <translation>aún no solicitadas</translation>
    </message>
    <message>
        <source>unavailable (no notification service is running)</source>
        <translation>no disponibles (no hay ningún servicio de notificaciones en marcha)</translation>
    </message>
    <message>
        <source>allowed</source>
        <translation>permitidas</translation>
    </message>
    <message>
        <source>limited</source>
        <translation>limitadas</translation>
    </message>
    <message>
        <source>Output folder</source>
        <translation>Carpeta de destino</translation>
    </message>
    <message>
        <source>~/Pictures/Socials (created on first export)</source>
        <translation>~/Pictures/Socials (se crea en la primera exportación)</translation>
    </message>
    <message>
        <source>Show in File Manager</source>
        <translation>Mostrar en el gestor de archivos</translation>
    </message>
    <message>
        <source>Reset to defaults</source>
        <translation>Restablecer</translation>
    </message>
    <message>
        <source>Notifications</source>
        <translation>Notificaciones</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Estado</translation>
    </message>
    <message>
        <source>Enable notifications</source>
        <translation>Activar notificaciones</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Versión</translation>
    </message>
    <message>
        <source>Check for Updates…</source>
        <translation>Buscar actualizaciones…</translation>
    </message>
    <message>
        <source>Buy me a coffee</source>
        <translation>Invítame a un café</translation>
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
        <translation>Buscar actualizaciones…</translation>
    </message>
    <message>
        <source>Export Photos…</source>
        <translation>Exportar fotos…</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Salir</translation>
    </message>
    <message>
        <source>Export Photos</source>
        <translation>Exportar fotos</translation>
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
        <translation>Exportando para Instagram, Threads y Facebook…</translation>
    </message>
    <message>
        <source>Exporting for Instagram, Threads and Facebook… %1 of %2</source>
        <translation>Exportando para Instagram, Threads y Facebook… %1 de %2</translation>
    </message>
    <message numerus="yes">
        <source>Exported %n photo(s) to Socials</source>
        <translation>
            <numerusform>%n foto exportada a Socials</numerusform>
            <numerusform>%n fotos exportadas a Socials</numerusform>
        </translation>
    </message>
    <message>
        <source>Plenwick failed on %1: %2</source>
        <translation>Plenwick falló con %1: %2</translation>
    </message>
    <message numerus="yes">
        <source> (%n exported)</source>
        <translation>
            <numerusform> (%n exportada)</numerusform>
            <numerusform> (%n exportadas)</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>, %n item(s) skipped</source>
        <translation>
            <numerusform>, %n elemento omitido</numerusform>
            <numerusform>, %n elementos omitidos</numerusform>
        </translation>
    </message>
    <message>
        <source>Update available: open Plenwick</source>
        <translation>Actualización disponible: abre Plenwick</translation>
    </message>
    <message>
        <source>Plenwick failed: %1</source>
        <translation>Plenwick falló: %1</translation>
    </message>
    <message>
        <source>not a readable image</source>
        <translation>no es una imagen legible</translation>
    </message>
    <message>
        <source>could not encode JPEG</source>
        <translation>no se pudo codificar el JPEG</translation>
    </message>
    <message>
        <source>cancelled</source>
        <translation>cancelado</translation>
    </message>
</context>
<context>
    <name>plenwick::SpecSection</name>
    <message>
        <source>Width</source>
        <translation>Ancho</translation>
    </message>
    <message>
        <source>Longest edge</source>
        <translation>Lado más largo</translation>
    </message>
    <message>
        <source>Rule</source>
        <translation>Regla</translation>
    </message>
    <message>
        <source>Pixels</source>
        <translation>Píxeles</translation>
    </message>
    <message>
        <source>JPEG quality</source>
        <translation>Calidad JPEG</translation>
    </message>
</context>
<context>
    <name>plenwick::UpdateCheck</name>
    <message>
        <source>The update feed is not an appcast that names a build.</source>
        <translation>El canal de actualizaciones no es un appcast que indique una compilación.</translation>
    </message>
</context>
<context>
    <name>plenwick::Updater</name>
    <message>
        <source>The check was stopped.</source>
        <translation>La búsqueda se detuvo.</translation>
    </message>
    <message>
        <source>The update feed is larger than a feed can be.</source>
        <translation>El canal de actualizaciones es más grande de lo que puede ser un canal.</translation>
    </message>
    <message>
        <source>The update server could not be reached: %1.</source>
        <translation>No se pudo contactar con el servidor de actualizaciones: %1.</translation>
    </message>
    <message>
        <source>The update server answered with HTTP status %1.</source>
        <translation>El servidor de actualizaciones respondió con el estado HTTP %1.</translation>
    </message>
    <message>
        <source>Software Update</source>
        <translation>Actualización de software</translation>
    </message>
    <message>
        <source>You’re up to date.</source>
        <translation>Todo está al día.</translation>
    </message>
    <message>
        <source>Plenwick %1 is the newest version available.</source>
        <translation>Plenwick %1 es la versión más reciente disponible.</translation>
    </message>
    <message>
        <source>A new version of Plenwick is available.</source>
        <translation>Hay una nueva versión de Plenwick disponible.</translation>
    </message>
    <message>
        <source>Build %1 has been published; you have %2.</source>
        <translation>Se ha publicado la compilación %1; tienes %2.</translation>
    </message>
    <message>
        <source>Download…</source>
        <translation>Descargar…</translation>
    </message>
    <message>
        <source>Later</source>
        <translation>Más tarde</translation>
    </message>
    <message>
        <source>The update check failed.</source>
        <translation>La búsqueda de actualizaciones falló.</translation>
    </message>
</context>
</TS>
