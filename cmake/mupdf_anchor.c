/* MuPDF relinked as one shared library: its code comes whole from the static archives. */
