#pragma once
// String IDs of the Client's start, login and screen lock
// (resources/client/lang).

#include "sharedwindows/LoginTexts.h"

inline constexpr int kStrNoRight = 191;           // "没有访问权限"
inline constexpr int kStrDatabaseFailed = 192;    // "打开数据库失败"
inline constexpr int kStrDatabaseRestored = 277;  // restored from the backup
inline constexpr int kStrOk = 289;                // "确定"
inline constexpr int kStrImportInUse = 303;
inline constexpr int kStrImportFailed = 326;
// Texts of ours.
inline constexpr int kStrLoginFailed = 9001;  // LOG operation of a failed try
inline constexpr int kStrBackupFailed = 9004;
