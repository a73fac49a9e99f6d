#pragma once
// String IDs of the device configuration pane and its dialogs
// (resources/client/lang), and their lookup in the current language.

#include <QString>

#include "lang/CLanguage2.h"

namespace client {

inline constexpr int kTextNameInUse = 143;
inline constexpr int kTextNameEmpty = 145;
inline constexpr int kTextDbFailed = 235;
inline constexpr int kTextIpCamera = 239;
inline constexpr int kTextBadCharacter = 250;  // "%c" stands for the character
inline constexpr int kTextConfirmDelete = 257;
inline constexpr int kTextRelayServer = 265;
inline constexpr int kTextNoMemory = 280;
inline constexpr int kTextConfirmDeleteAll = 292;
inline constexpr int kTextAddServer = 321;
inline constexpr int kTextServerConfig = 322;
inline constexpr int kTextConnectFailed = 324;
inline constexpr int kTextRefused = 325;
inline constexpr int kTextChannelLimit = 329;
inline constexpr int kTextRecorderConfig = 359;
inline constexpr int kTextAddRecorder = 360;
inline constexpr int kTextRecorder = 361;
inline constexpr int kTextHttpPort = 362;
inline constexpr int kTextNoSuchUser = 363;
inline constexpr int kTextLoggedIn = 364;
inline constexpr int kTextAddressInUse = 372;
// Texts of ours.
inline constexpr int kTextPollBusy = 9101;  // the PTZ poll did not pause: nothing deleted

inline QString Text(int id) { return CLanguage2::instance()->TranslateString(id); }

}  // namespace client
