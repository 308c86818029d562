Kasse/Kasse.dpr
