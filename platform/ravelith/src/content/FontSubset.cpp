// Placeholder until the save-time subsetting lands.
