#pragma once
// String IDs of the login checks the screen lock shares with the Client's
// login (each program's lang table brings the texts).

inline constexpr int kStrWrongLogin = 264;         // "用户名或密码错误"
inline constexpr int kStrLoginWait = 9002;         // back-off, %1 seconds
inline constexpr int kStrUnlock = 9008;            // place of a try: the lock dialog
