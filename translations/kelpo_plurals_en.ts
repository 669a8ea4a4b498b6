<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<!-- The interface's own language needs no translation but for its plural forms: this
     catalogue is loaded when no other one is. -->
<TS version="2.1" language="en">
<context>
    <name>CommandLine</name>
    <message numerus="yes">
        <source>Exported %n notes to %1.</source>
        <translation>
            <numerusform>Exported %n note to %1.</numerusform>
            <numerusform>Exported %n notes to %1.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>ViewOptions</name>
    <message numerus="yes">
        <source>Exported %n notes to %1.</source>
        <translation>
            <numerusform>Exported %n note to %1.</numerusform>
            <numerusform>Exported %n notes to %1.</numerusform>
        </translation>
    </message>
</context>
</TS>
