Lager/Lager.dpr
