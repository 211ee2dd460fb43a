// The program read-out job and the modem commands are built here.
