Kasse/Haupt.dfm
