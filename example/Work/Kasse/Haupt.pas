Kasse/Haupt.pas
