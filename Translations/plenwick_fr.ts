<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>plenwick::SettingsForm</name>
    <message>
        <source>not asked yet</source>
        <translation>pas encore demandées</translation>
    </message>
    <message>
        <source>unavailable (no notification service is running)</source>
        <translation>indisponibles (aucun service de notifications actif)</translation>
    </message>
    <message>
        <source>allowed</source>
        <translation>autorisées</translation>
    </message>
    <message>
        <source>limited</source>
        <translation>limitées</translation>
    </message>
    <message>
        <source>Output folder</source>
        <translation>Dossier de sortie</translation>
    </message>
    <message>
        <source>~/Pictures/Socials (created on first export)</source>
        <translation>~/Pictures/Socials (créé au premier export)</translation>
    </message>
    <message>
        <source>Show in File Manager</source>
        <translation>Afficher le dossier</translation>
    </message>
    <message>
        <source>Reset to defaults</source>
        <translation>Réinitialiser</translation>
    </message>
    <message>
        <source>Notifications</source>
        <translation>Notifications</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>État</translation>
    </message>
    <message>
        <source>Enable notifications</source>
        <translation>Activer les notifications</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>Check for Updates…</source>
        <translation>Rechercher des mises à jour…</translation>
    </message>
    <message>
        <source>Buy me a coffee</source>
        <translation>Offrez-moi un café</translation>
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
        <translation>Rechercher des mises à jour…</translation>
    </message>
    <message>
        <source>Export Photos…</source>
        <translation>Exporter des photos…</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Quitter</translation>
    </message>
    <message>
        <source>Export Photos</source>
        <translation>Exporter des photos</translation>
    </message>
</context>
<context>
    <name>plenwick::ShareLauncher</name>
    <message>
        <source>Photos (%1)</source>
        <translation>Photos (%1)</translation>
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
        <translation>Exportation pour Instagram, Threads et Facebook…</translation>
    </message>
    <message>
        <source>Exporting for Instagram, Threads and Facebook… %1 of %2</source>
        <translation>Exportation pour Instagram, Threads et Facebook… %1 sur %2</translation>
    </message>
    <message numerus="yes">
        <source>Exported %n photo(s) to Socials</source>
        <translation>
            <numerusform>%n photo exportée dans Socials</numerusform>
            <numerusform>%n photos exportées dans Socials</numerusform>
        </translation>
    </message>
    <message>
        <source>Plenwick failed on %1: %2</source>
        <translation>Échec de Plenwick sur %1&#xa0;: %2</translation>
    </message>
    <message numerus="yes">
        <source> (%n exported)</source>
        <translation>
            <numerusform> (%n exportée)</numerusform>
            <numerusform> (%n exportées)</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>, %n item(s) skipped</source>
        <translation>
            <numerusform>, %n élément ignoré</numerusform>
            <numerusform>, %n éléments ignorés</numerusform>
        </translation>
    </message>
    <message>
        <source>Update available: open Plenwick</source>
        <translation>Mise à jour disponible&#xa0;: ouvrez Plenwick</translation>
    </message>
    <message>
        <source>Plenwick failed: %1</source>
        <translation>Échec de Plenwick&#xa0;: %1</translation>
    </message>
    <message>
        <source>not a readable image</source>
        <translation>image illisible</translation>
    </message>
    <message>
        <source>could not encode JPEG</source>
        <translation>encodage JPEG impossible</translation>
    </message>
    <message>
        <source>cancelled</source>
        <translation>annulé</translation>
    </message>
</context>
<context>
    <name>plenwick::SpecSection</name>
    <message>
        <source>Width</source>
        <translation>Largeur</translation>
    </message>
    <message>
        <source>Longest edge</source>
        <translation>Côté le plus long</translation>
    </message>
    <message>
        <source>Rule</source>
        <translation>Règle</translation>
    </message>
    <message>
        <source>Pixels</source>
        <translation>Pixels</translation>
    </message>
    <message>
        <source>JPEG quality</source>
        <translation>Qualité JPEG</translation>
    </message>
</context>
<context>
    <name>plenwick::UpdateCheck</name>
    <message>
        <source>The update feed is not an appcast that names a build.</source>
        <translation>Le flux de mises à jour n’est pas un appcast qui indique un build.</translation>
    </message>
</context>
<context>
    <name>plenwick::Updater</name>
    <message>
        <source>The check was stopped.</source>
        <translation>La recherche a été interrompue.</translation>
    </message>
    <message>
        <source>The update feed is larger than a feed can be.</source>
        <translation>Le flux de mises à jour est plus grand qu’un flux ne peut l’être.</translation>
    </message>
    <message>
        <source>The update server could not be reached: %1.</source>
        <translation>Le serveur de mises à jour est injoignable&#xa0;: %1.</translation>
    </message>
    <message>
        <source>The update server answered with HTTP status %1.</source>
        <translation>Le serveur de mises à jour a répondu avec le statut HTTP %1.</translation>
    </message>
    <message>
        <source>Software Update</source>
        <translation>Mise à jour du logiciel</translation>
    </message>
    <message>
        <source>You’re up to date.</source>
        <translation>Vous êtes à jour.</translation>
    </message>
    <message>
        <source>Plenwick %1 is the newest version available.</source>
        <translation>Plenwick %1 est la version la plus récente.</translation>
    </message>
    <message>
        <source>A new version of Plenwick is available.</source>
        <translation>Une nouvelle version de Plenwick est disponible.</translation>
    </message>
    <message>
        <source>Build %1 has been published; you have %2.</source>
        <translation>Le build %1 est paru&#xa0;; vous avez %2.</translation>
    </message>
    <message>
        <source>Download…</source>
        <translation>Télécharger…</translation>
    </message>
    <message>
        <source>Later</source>
        <translation>Plus tard</translation>
    </message>
    <message>
        <source>The update check failed.</source>
        <translation>La recherche de mises à jour a échoué.</translation>
    </message>
</context>
</TS>
