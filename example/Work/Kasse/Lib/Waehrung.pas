Kasse/Lib/Waehrung.pas
