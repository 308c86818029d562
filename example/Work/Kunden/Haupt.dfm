Kunden/Haupt.dfm
