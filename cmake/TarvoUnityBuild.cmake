# Unity builds: the default preset compiles each target's sources in
# batches of eight (CMAKE_UNITY_BUILD), which shortens a clean build: a
# batch reads its headers once and emits each inline function once.
#
# A source that defines a file-local name (in an unnamed namespace or
# static) that another source of its target defines too cannot share a
# batch: it is named below and compiles on its own, as do the sources of
# tarvo_pch_skip(). A new clash shows as a redefinition or an ambiguous
# name in the default build: rename the name or list the source.

set(TARVO_UNITY_ALONE
  # Compiled by another folder's target too: alone, each keeps a member of
  # its own in that target's archive, which a program linking the device
  # library beside it then leaves out.
  devlink/control/CLineReader.cpp
  devlink/media/Base64.cpp
  devlink/media/Md5.cpp
  # Clashes.
  client/dialogs/CAddDev.cpp
  client/dialogs/CDevConfigPane.cpp
  client/dialogs/CGroupConfig.cpp
  client/dialogs/CGroupTree.cpp
  client/dialogs/CLocalRecord.cpp
  client/dialogs/CMapTree.cpp
  client/dialogs/CNVRProperty.cpp
  client/dialogs/CScheduleConfig.cpp
  client/dialogs/CSmtpConfigDlg.cpp
  client/liveview/CRoundTourDlg.cpp
  client/liveview/CVideoPane.cpp
  client/liveview/CWndLayoutCtrl.cpp
  client/shell/CConfigExport.cpp
  client/shell/MailSender.cpp
  client/shell/OperationLog.cpp
  client/shell/PtzPollThread.cpp
  client/shell/RecordRecycler.cpp
  client/shell/tests/CMainFrame_test.cpp
  common/devicemodel/CIDevice_Connection.cpp
  common/devicemodel/ChannelRebuild.cpp
  common/devicemodel/DeviceMap.cpp
  common/devicemodel/EMapList.cpp
  common/devicemodel/GroupSlots.cpp
  common/devicemodel/TriggerMap.cpp
  common/sharedwindows/CLogManage.cpp
  common/store/PendingImport.cpp
  common/toolkit/CAutoHideFrame.cpp
  common/toolkit/tests/CDockPageBar_test.cpp
  common/toolkit/tests/CRuleCtrl_test.cpp
  common/toolkit/tests/Toolkit_e2e_test.cpp
  devlink/control/AlarmOutput.cpp
  devlink/control/CBroadcast.cpp
  devlink/control/CNVREventReceiver.cpp
  devlink/control/GuardDeviceExports.cpp
  devlink/control/RecorderExports.cpp
  devlink/control/RelayCommands.cpp
  devlink/control/tests/AlarmOutput_test.cpp
  devlink/control/tests/AudioExports_test.cpp
  devlink/control/tests/CameraStreamEvents_test.cpp
  devlink/core/CBufferConduit.cpp
  devlink/media/CAVSourceClip_Remote.cpp
  devlink/media/CAVSource_RTSP_TCP.cpp
  devlink/media/CRTPAudioReceiver.cpp
  devlink/media/CSound_Static.cpp
  devlink/media/CWaveIn.cpp
  devlink/media/WavFileHeader.cpp
  devlink/media/tests/Base64_test.cpp
  devlink/media/tests/CAVSource_test.cpp
  fwpush/app/tests/FwpushFrame_test.cpp
  fwpush/app/tests/UpgradeWorkers_test.cpp
  fwpush/httpserver/tests/CHTTPServer_test.cpp
  fwpush/httpserver/tests/ProcessRequest_test.cpp
  fwpush/slogger/tests/Logger_test.cpp
  muxkit/src/Mp4Writer.cpp
  muxkit/tests/Mp4Writer_peer_test.cpp
  muxkit/tests/Mp4Writer_test.cpp
  muxkit/tests/NalUnitReader_test.cpp
  panekit/src/LXButton.cpp
  panekit/src/LXButtonListCtrl.cpp
  panekit/src/LXComboBox.cpp
  panekit/src/LXDateTable.cpp
  panekit/src/LXDropList.cpp
  panekit/src/LXEdit.cpp
  panekit/src/LXHeaderCtrl.cpp
  panekit/src/LXListCtrl.cpp
  panekit/src/LXPagePane.cpp
  panekit/src/LXTimeTable.cpp
  panekit/src/LXToolBar.cpp
  panekit/src/LXToolTip.cpp
  panekit/src/LXTreeCtrl.cpp
  panekit/tests/LXListParts_test.cpp
  platform/ui/ShellOpen.cpp
  platform/ui/tests/DockContext_test.cpp
  platform/ui/tests/ItemViews_test.cpp
  platform/ui/tests/StatusBar_test.cpp
  platform/ui/tests/ToolBar_test.cpp
  relayhub/app/CDevConfigPane.cpp
  relayhub/app/CDragTreeCtrl.cpp
  rewind2/tests/CMainFrame_test.cpp
  rewind2/tests/Rewind2Panes_test.cpp
  rewind2/windows/CDownLoadDlg.cpp
  rewind2/windows/CDownLoadedDlg.cpp
  rewind2/windows/CMainFrame.cpp
  rewind2/windows/CQueryRecFileDlg.cpp
  rewind3/ChannelRows.cpp
  rewind3/PlayerViewHub_Queries.cpp
  rewind3/tests/Rewind3Forms_test.cpp
  tests/sim/SimEntranceGuard.cpp
  tests/sim/SimTalkEndpoint.cpp
  tests/sim/SimWebUpgrade.cpp
  tools/broadcast/tests/CVQTriggerDlg_test.cpp
  vault/vaultlib/RecordSearch.cpp
  wirelib/tests/CVQWirelibTls_test.cpp
  wirelib/tests/CurlSocket_test.cpp
  wirelib/tests/SmtpSocket_test.cpp
)

# Takes the sources above out of the batches of every target that compiles
# them; the top-level CMakeLists.txt calls it once all targets exist.
function(tarvo_unity_build)
  if(NOT CMAKE_UNITY_BUILD)
    return()
  endif()
  _tarvo_folders_below(${CMAKE_SOURCE_DIR} folders)
  list(TRANSFORM TARVO_UNITY_ALONE PREPEND ${CMAKE_SOURCE_DIR}/ OUTPUT_VARIABLE sources)
  set_source_files_properties(${sources} DIRECTORY ${folders} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
