#pragma once
// String IDs of the login dialog and of the screen lock's login check (each
// program's lang table brings the texts).

inline constexpr int kStrLogin = 157;               // "登录", place of a try
inline constexpr int kStrExit = 158;                // "退出"
inline constexpr int kStrDatabaseReadFailed = 193;  // "读取数据库失败"
inline constexpr int kStrWrongLogin = 264;          // "用户名或密码错误"
inline constexpr int kStrLoginWait = 9002;          // back-off, %1 seconds
inline constexpr int kStrNoAutoLoginAdmin = 9003;
inline constexpr int kStrPasswordsDiffer = 9006;  // the first-run dialog
inline constexpr int kStrPasswordEmpty = 9007;
inline constexpr int kStrAutoLogin = 9005;  // LOG operation of an automatic login
inline constexpr int kStrUnlock = 9008;     // place of a try: the lock dialog
