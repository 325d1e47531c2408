// The OPL2 device behind ports 388h/389h comes with the sound.
