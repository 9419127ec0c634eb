<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>plenwick::ShareTexts</name>
    <message numerus="yes">
        <source>Exported %n photo(s) to Socials</source>
        <translation>
            <numerusform>Exported %n photo to Socials</numerusform>
            <numerusform>Exported %n photos to Socials</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source> (%n exported)</source>
        <translation>
            <numerusform> (%n exported)</numerusform>
            <numerusform> (%n exported)</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>, %n item(s) skipped</source>
        <translation>
            <numerusform>, %n items skipped</numerusform>
            <numerusform>, %n items skipped</numerusform>
        </translation>
    </message>
</context>
</TS>
