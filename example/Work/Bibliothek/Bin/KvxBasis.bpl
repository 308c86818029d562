Bibliothek/Bin/KvxBasis.bpl
