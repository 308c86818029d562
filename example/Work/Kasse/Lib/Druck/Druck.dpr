Kasse/Lib/Druck/Druck.dpr
