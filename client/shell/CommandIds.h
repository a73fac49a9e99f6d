#pragma once
// The Client's command identifiers, menu by menu, and the menu and tool bar
// resources that hold them. The numbers are those of the resources and of
// the language files (resources/client), which key the items' texts by
// them: they never change.

namespace client {

// ---- Resources
inline constexpr int kMenuMain = 128;     // the menu bar; also its accelerators
inline constexpr int kToolBarMain = 128;  // the tool bar
inline constexpr int kMenuTrees = 136;    // the map tree's and the group tree's pop-ups
inline constexpr int kMenuAlarmList = 177;
// The pop-ups of the e-map, the alarm and log lists, the device tree, the
// patrol, the live-view pane and the device list; the alarm list's menu
// takes its texts from here too.
inline constexpr int kMenuContext = 178;

// ---- The menu bar (menu 128); the tool bar repeats some of them
// System.
inline constexpr unsigned kCmdRelogin = 32857;
inline constexpr unsigned kCmdLockSystem = 32996;
inline constexpr unsigned kCmdAppExit = 0xE141;
// View.
inline constexpr unsigned kCmdDeviceTree = 32806;
inline constexpr unsigned kCmdMapTree = 32809;
inline constexpr unsigned kCmdGroupTree = 32805;
inline constexpr unsigned kCmdPtzBar = 32856;
inline constexpr unsigned kCmdAlarmList = 32804;
inline constexpr unsigned kCmdLogList = 32803;
inline constexpr unsigned kCmdSplit1 = 32828;
inline constexpr unsigned kCmdSplit4 = 32829;
inline constexpr unsigned kCmdSplit6 = 32832;
inline constexpr unsigned kCmdSplit8 = 32833;
inline constexpr unsigned kCmdSplit9 = 32834;
inline constexpr unsigned kCmdSplit16 = 32835;
inline constexpr unsigned kCmdSplit20 = 32849;
inline constexpr unsigned kCmdSplit25 = 32850;
inline constexpr unsigned kCmdSplit36 = 32852;
inline constexpr unsigned kCmdSplit72 = 33028;
inline constexpr unsigned kCmdPlayerBars = 32853;
inline constexpr unsigned kCmdFreeMode = 32859;
inline constexpr unsigned kCmdPatrolInGroup = 33046;
inline constexpr unsigned kCmdPatrolGroups = 33047;
// System configuration.
inline constexpr unsigned kCmdDeviceConfig = 32823;
inline constexpr unsigned kCmdServerConfig = 33004;
// Also on the device tree's pop-up, where it is never offered.
inline constexpr unsigned kCmdRecorderSetup = 33049;
inline constexpr unsigned kCmdGroupConfig = 33042;
inline constexpr unsigned kCmdSystemConfig = 32789;
inline constexpr unsigned kCmdScheduleConfig = 32792;
inline constexpr unsigned kCmdAlarmLinkage = 32794;
inline constexpr unsigned kCmdMonitorSettings = 32988;
inline constexpr unsigned kCmdConfigExport = 32943;
// User management.
inline constexpr unsigned kCmdUserManage = 32820;
inline constexpr unsigned kCmdLogManage = 32812;
// Tools: most start another program of the suite.
inline constexpr unsigned kCmdReplayTool = 32815;
inline constexpr unsigned kCmdReplayToolV2 = 33053;
inline constexpr unsigned kCmdRelayServer = 32962;
inline constexpr unsigned kCmdRecordFileServer = 32961;
inline constexpr unsigned kCmdSearchDevices = 32816;
inline constexpr unsigned kCmdBroadcast = 32836;
inline constexpr unsigned kCmdClockSync = 32989;
inline constexpr unsigned kCmdAviConversion = 33000;
inline constexpr unsigned kCmdCardDownload = 33001;
inline constexpr unsigned kCmdFirmwareUpgrade = 33034;
// Language.
inline constexpr unsigned kCmdLangEnglish = 32948;
inline constexpr unsigned kCmdLangChinese = 32949;
inline constexpr unsigned kCmdLangRussian = 33012;
inline constexpr unsigned kCmdLangSpanish = 33021;
inline constexpr unsigned kCmdLangPortuguese = 33022;
inline constexpr unsigned kCmdLangFrench = 33023;
inline constexpr unsigned kCmdLangKorean = 33055;
// Help.
inline constexpr unsigned kCmdCheckUpdate = 33031;
inline constexpr unsigned kCmdAppAbout = 32951;

// ---- The alarm list (menu 177)
inline constexpr unsigned kCmdAlarmClearSelected = 32870;
inline constexpr unsigned kCmdAlarmClearAll = 32869;
inline constexpr unsigned kCmdAlarmStopSound = 32871;

// ---- The map tree (menu 136)
inline constexpr unsigned kCmdMapAdd = 32780;
inline constexpr unsigned kCmdMapDelete = 32781;
inline constexpr unsigned kCmdMapRename = 32782;
inline constexpr unsigned kCmdMapChangePicture = 32783;

// ---- The group tree (menu 136)
inline constexpr unsigned kCmdGroupRemoveMember = 32842;
inline constexpr unsigned kCmdGroupPlay = 32843;
inline constexpr unsigned kCmdGroupRemoveAll = 32845;
inline constexpr unsigned kCmdGroupProperties = 32863;
inline constexpr unsigned kCmdGroupPatrolTo = 32901;

// ---- The pop-ups of menu 178
// The e-map: an icon, the map.
inline constexpr unsigned kCmdMapIconDelete = 32838;
inline constexpr unsigned kCmdMapIconProperties = 32839;
inline constexpr unsigned kCmdMapLock = 32894;
inline constexpr unsigned kCmdMapFullScreen = 32940;
// The log list.
inline constexpr unsigned kCmdLogClear = 32874;
// The device tree.
inline constexpr unsigned kCmdTreeSortByAddress = 32993;
inline constexpr unsigned kCmdTreeSortByName = 32994;
inline constexpr unsigned kCmdTreeDeviceSetup = 32884;
inline constexpr unsigned kCmdTreeServerSetup = 33007;
inline constexpr unsigned kCmdTreeRefreshChannels = 33015;
inline constexpr unsigned kCmdTreeWebPage = 32904;
inline constexpr unsigned kCmdTreeRecordPlayback = 32985;
// The patrol; its pause item is inserted by the pane.
inline constexpr unsigned kCmdPatrolPause = 32891;
inline constexpr unsigned kCmdPatrolPrevious = 32899;
inline constexpr unsigned kCmdPatrolNext = 32898;
// The live-view pane.
inline constexpr unsigned kCmdPanePlay = 33025;
inline constexpr unsigned kCmdPaneStop = 32907;
inline constexpr unsigned kCmdPaneRecord = 32914;
inline constexpr unsigned kCmdPaneSnapshot = 32916;
inline constexpr unsigned kCmdPaneAudio = 32910;
inline constexpr unsigned kCmdPaneTalk = 32912;
inline constexpr unsigned kCmdPaneAlarmOutOn = 32997;
inline constexpr unsigned kCmdPaneAlarmOutOff = 32998;
inline constexpr unsigned kCmdPaneRestoreAll = 33037;
inline constexpr unsigned kCmdPaneStopAll = 32909;
inline constexpr unsigned kCmdPaneSplit1 = 32919;
inline constexpr unsigned kCmdPaneSplit4 = 32921;
inline constexpr unsigned kCmdPaneSplit6 = 32923;
inline constexpr unsigned kCmdPaneSplit8 = 32925;
inline constexpr unsigned kCmdPaneSplit9 = 32927;
inline constexpr unsigned kCmdPaneSplit16 = 32929;
inline constexpr unsigned kCmdPaneSplit20 = 32930;
inline constexpr unsigned kCmdPaneSplit25 = 32932;
inline constexpr unsigned kCmdPaneSplit36 = 32933;
inline constexpr unsigned kCmdPaneSplit72 = 33027;
inline constexpr unsigned kCmdPaneShowBars = 32934;
inline constexpr unsigned kCmdPaneAspect = 32935;
inline constexpr unsigned kCmdPaneFullScreen = 32939;
inline constexpr unsigned kCmdPaneCancelZoom = 33040;
// The device list.
inline constexpr unsigned kCmdListRecordOn = 32973;
inline constexpr unsigned kCmdListRecordOff = 32974;
inline constexpr unsigned kCmdListDeviceSetup = 32977;
inline constexpr unsigned kCmdListServerSetup = 33009;
inline constexpr unsigned kCmdListWebPage = 32979;
inline constexpr unsigned kCmdListRecordPlayback = 32986;
inline constexpr unsigned kCmdListStopAllRecording = 32975;

}  // namespace client
