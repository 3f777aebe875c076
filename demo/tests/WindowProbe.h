#pragma once
// Small readings of the main window and of the simulator's trace that several tests share.
#include "MainDialog.h"

#include <QList>
#include <QPushButton>

#include <algorithm>
#include <string>
#include <vector>

namespace demo::testing {

// The eight buttons of the button rules, in the rules' order: enumerate, start, stop, settings,
// exit, CIS calibration, sensor calibration, firmware update.
inline QList<bool> buttonRow(const ui::CKV27DLLDemo_VCDlg& window) {
    QList<bool> row;
    for (int id : {1041, 1051, 1052, 1054, 1053, 1057, 1059, 1058}) row << window.button(id)->isEnabled();
    return row;
}

inline int countOf(const std::vector<std::string>& calls, const std::string& name) {
    return static_cast<int>(std::count(calls.begin(), calls.end(), name));
}

} // namespace demo::testing
