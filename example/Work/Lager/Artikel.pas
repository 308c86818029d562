Lager/Artikel.pas
