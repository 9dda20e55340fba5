// The media toolkit library; its sources live beside this file.
