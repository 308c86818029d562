.git/Alt.dpr
