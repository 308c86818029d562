Kunden/Haupt.pas
