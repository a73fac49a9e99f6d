#pragma once
// Convbox's language (program number 4), message box title and dialog
// templates. GUI thread; a QApplication must exist.

inline constexpr int kConvboxProgramNumber = 4;

void LoadConvboxResources();
