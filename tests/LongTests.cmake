# The long tests: name, seconds of a whole run on two cores, and the resource
# each holds (tests/TestResources.cmake reads this list in ctest).
# ctest starts the costliest tests first (COST), so that the longest waits
# begin at once and the short tests fill the gaps; once a run has left its own
# cost data in the build folder, ctest takes those times instead, and these
# only order a fresh build's first run.
# "waits": the real program against a server, lines and devices of its own,
# or a Galera cluster, waiting for minutes, outages and restarts to pass; it
# runs beside the computing tests. Every other test holds a core: a short test
# of the same kind spends its time making its server and plant.
set(vireya_long_tests
  "ServerOutage.ThreeMinutesWithoutTheServerLoseNoMinute" 225 waits
  "ClusterPlant.StoresThroughTheOtherNodesWhenTheFirstIsCutOffOrKilled" 126 waits
  "LockedTable.AMinuteOfLockStopsNeitherTheLoopNorTheRows" 80 waits
  "LayoutCopyAcrossRuns.StartWithoutAUsableCopyWaitsForTheServerAndSaysWhy" 74 waits
  "SpoolAcrossRuns.StopAndKillDuringAnOutageLoseNothingKept" 58 waits
  "HostClockTest.HostClockSetBackRewritesNoEarlierMinute" 51 waits
  "PlantDatabase.SpoolReplaysIntoThePlantsDatabase" 50 waits
  "ServerOutage.SpoolLockedByAnotherProcessLosesNoMinute" 48 waits
  "LayoutCopyAcrossRuns.RestartInsideAnOutageLosesNoMinuteAndTakesTheServersLayout" 47 waits
  "Metrics.PrometheusWatchesTwoPlantsThroughAnOutage" 42 waits
  "Cases/LineReplug.StoringResumesOnceTheLineIsBack/BackAfterTwentySeconds" 37 waits
  "ServiceRun.FromAutomaticStartToSigterm" 31 waits
  "HungServer.AStoppedServerIsToldSoonAndHoldsNeitherTheWatchdogNorTheStop" 29 waits
  "ClusterConnection.ANodeCutOffFromTheClusterCountsAsDownAtEveryConnection" 26 waits
  "HeadlessService.StartsAcquisitionOnceTheServerComesUp" 25 waits
  "HeadlessRun.DeadServerKeepsAutoStartAndSigtermIsServedMidRound" 22 waits
  "TlsLink.ClearTextIsRefusedAndLogged" 22 waits
  "Cases/LineReplug.StoringResumesOnceTheLineIsBack/BackAfterTwoSeconds" 21 waits
  "Faults/ServerRefusal.ReasonIsToldOnceAndNoMinuteIsLost/ReadOnly" 20 waits
  "ClusterPlants.TwoPlantsOverTlsKeepToTheirOwnDatabases" 19 waits
  "Faults/ServerRefusal.ReasonIsToldOnceAndNoMinuteIsLost/PasswordChanged" 19 waits
  "HungServer.ServersThatNeverAnswerAheadInTheListDelayTheStartBySeconds" 19 waits
  "Faults/ServerRefusal.ReasonIsToldOnceAndNoMinuteIsLost/TooManyConnections" 18 waits
  "PlantDatabase.PrivilegeRefusalIsToldOnce" 17 waits
  "TlsLink.VerifiedLinkStoresAndAServerOfAnotherCaIsRefused" 17 waits
  "Cases/LineReplug.StoringResumesOnceTheLineIsBack/StopDuringTheOutage" 16 waits
  "SetpointAcrossRuns.TaskSetWhileTheServiceWasDownReachesTheDevices" 16 waits
  "Cases/BadInput.GivesItsEventsWithoutCrashHangOrBusyLoop/MaxWriteCountBelowZero" 14 waits
  "ClusterConnection.QueuedStatementsThatLoseAConflictToAnotherNodeAreRunAgain" 14 waits
  "Cases/LineReplug.StoringResumesOnceTheLineIsBack/AbsentAtStart" 12 waits
  "Cases/BadInput.GivesItsEventsWithoutCrashHangOrBusyLoop/AverageLenZero" 11 waits
  "Cases/BadInput.GivesItsEventsWithoutCrashHangOrBusyLoop/EmptySignalTable" 11 waits
  "Cases/BadInput.GivesItsEventsWithoutCrashHangOrBusyLoop/NoPuData" 11 waits
  "Cases/BadInput.GivesItsEventsWithoutCrashHangOrBusyLoop/PortsThatDoNotExist" 11 waits
  "Cases/BadInput.GivesItsEventsWithoutCrashHangOrBusyLoop/SpeedNotInTheList" 11 waits
  "HeadlessService.ThreadStuckInAnExchangeDoesNotHoldTheExit" 11 waits
  "ServiceManager.UnitCommandLineNotifiesReadyWatchdogAndStopping" 11 waits
  "Cases/BadInput.GivesItsEventsWithoutCrashHangOrBusyLoop/HundredAndOneSignals" 10 waits
  "SetupPageAtStart.AfterAFailedConnectionThePageShowsTheFile" 19 cores
  "AcquisitionTest.FailuresAreCountedPerOutage" 17 cores
  "AcquisitionTest.FailureAfterMoreThan300EndsTheAcquisition" 16 cores
  "HeadlessAcquisition.StartsAgainOnceTheServerAnswers" 16 cores
  "AcquisitionOnLines.SetpointTheControllerRefusesIsToldAndWrittenOnceItIsTaken" 14 cores
  "BusThreadsOnLines.UnconfirmedWritesAreRetriedAndToldOnce" 12 cores
  "WindowRun.StopAndStartClickedInTheWindowStopAndStartStoring" 12 cores
  "AcquisitionOnLines.AFaultInABusThreadEndsTheRunVisibly" 11 cores
  "AcquisitionTest.WindowLeavesAnAcquisitionTheServerEndedStopped" 11 cores
  "AcquisitionTest.DuringAnOutageCyclesGoOnAndTheirRowsAreKept" 10 cores
)
