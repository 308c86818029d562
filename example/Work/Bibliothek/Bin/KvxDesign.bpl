Bibliothek/Bin/KvxDesign.bpl
