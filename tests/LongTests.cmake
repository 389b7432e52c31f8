# The long tests: name, seconds of a whole run on two cores, and the resources
# each holds (tests/TestResources.cmake reads this list in ctest).
# ctest starts the costliest tests first (COST), so that the longest waits
# begin at once and the short tests fill the gaps; once a run has left its own
# cost data in the build folder, ctest takes those times instead, and these
# only order a fresh build's first run.
# "waits:1": the real program against a server, lines and devices of its own,
# waiting for minutes, outages and restarts to pass; it runs beside the
# computing tests. Every other test holds a core: a short test of the same kind
# spends its time making its server and plant. A Galera cluster holds both
# cores: beside other computing tests, its view change after a node's death
# can stall a write past the service's 3 s, which the tests count as a lost
# connection.
set(vireya_long_tests
  "ServerOutage.ThreeMinutesWithoutTheServerLoseNoMinute" 225 waits:1
  "ClusterPlant.StoresThroughTheOtherNodesWhenTheFirstIsCutOffOrKilled" 126 cores:2
  "LockedTable.AMinuteOfLockStopsNeitherTheLoopNorTheRows" 80 waits:1
  "LayoutCopyAcrossRuns.StartWithoutAUsableCopyWaitsForTheServerAndSaysWhy" 74 waits:1
  "SpoolAcrossRuns.StopAndKillDuringAnOutageLoseNothingKept" 58 waits:1
  "HostClockTest.HostClockSetBackRewritesNoEarlierMinute" 51 waits:1
  "PlantDatabase.SpoolReplaysIntoThePlantsDatabase" 50 waits:1
  "ServerOutage.SpoolLockedByAnotherProcessLosesNoMinute" 48 waits:1
  "LayoutCopyAcrossRuns.RestartInsideAnOutageLosesNoMinuteAndTakesTheServersLayout" 47 waits:1
  "LayoutCopyAcrossRuns.ACopyOlderThanADayWaitsForAWholeRound" 35 waits:1
  "Metrics.PrometheusWatchesTwoPlantsThroughAnOutage" 42 waits:1
  "Cases/LineReplug.StoringResumesOnceTheLineIsBack/BackAfterTwentySeconds" 37 waits:1
  "ServiceRun.FromAutomaticStartToSigterm" 31 waits:1
  "HungServer.AStoppedServerIsToldSoonAndHoldsNeitherTheWatchdogNorTheStop" 29 waits:1
  "ClusterConnection.ANodeCutOffFromTheClusterCountsAsDownAtEveryConnection" 26 cores:2
  "HeadlessService.StartsAcquisitionOnceTheServerComesUp" 25 waits:1
  "HeadlessRun.DeadServerKeepsAutoStartAndSigtermIsServedMidRound" 22 waits:1
  "TlsLink.ClearTextIsRefusedAndLogged" 22 waits:1
  "Cases/LineReplug.StoringResumesOnceTheLineIsBack/BackAfterTwoSeconds" 21 waits:1
  "Faults/ServerRefusal.ReasonIsToldOnceAndNoMinuteIsLost/ReadOnly" 20 waits:1
  "ClusterPlants.TwoPlantsOverTlsKeepToTheirOwnDatabases" 19 cores:2
  "Faults/ServerRefusal.ReasonIsToldOnceAndNoMinuteIsLost/PasswordChanged" 19 waits:1
  "HungServer.ServersThatNeverAnswerAheadInTheListDelayTheStartBySeconds" 19 waits:1
  "Faults/ServerRefusal.ReasonIsToldOnceAndNoMinuteIsLost/TooManyConnections" 18 waits:1
  "PlantDatabase.PrivilegeRefusalIsToldOnce" 17 waits:1
  "TlsLink.VerifiedLinkStoresAndAServerOfAnotherCaIsRefused" 17 waits:1
  "Cases/LineReplug.StoringResumesOnceTheLineIsBack/StopDuringTheOutage" 16 waits:1
  "SetpointAcrossRuns.TaskSetWhileTheServiceWasDownReachesTheDevices" 16 waits:1
  "Cases/BadInput.GivesItsEventsWithoutCrashHangOrBusyLoop/MaxWriteCountBelowZero" 14 waits:1
  "ClusterConnection.QueuedStatementsThatLoseAConflictToAnotherNodeAreRunAgain" 14 cores:2
  "Cases/LineReplug.StoringResumesOnceTheLineIsBack/AbsentAtStart" 12 waits:1
  "Cases/BadInput.GivesItsEventsWithoutCrashHangOrBusyLoop/AverageLenZero" 11 waits:1
  "Cases/BadInput.GivesItsEventsWithoutCrashHangOrBusyLoop/EmptySignalTable" 11 waits:1
  "Cases/BadInput.GivesItsEventsWithoutCrashHangOrBusyLoop/NoPuData" 11 waits:1
  "Cases/BadInput.GivesItsEventsWithoutCrashHangOrBusyLoop/PortsThatDoNotExist" 11 waits:1
  "Cases/BadInput.GivesItsEventsWithoutCrashHangOrBusyLoop/SpeedNotInTheList" 11 waits:1
  "HeadlessService.ThreadStuckInAnExchangeDoesNotHoldTheExit" 11 waits:1
  "ServiceManager.UnitCommandLineNotifiesReadyWatchdogAndStopping" 11 waits:1
  "Cases/BadInput.GivesItsEventsWithoutCrashHangOrBusyLoop/HundredAndOneSignals" 10 waits:1
  "SetupPageAtStart.AfterAFailedConnectionThePageShowsTheFile" 19 cores:1
  "AcquisitionTest.FailuresAreCountedPerOutage" 17 cores:1
  "AcquisitionTest.FailureAfterMoreThan300EndsTheAcquisition" 16 cores:1
  "HeadlessAcquisition.StartsAgainOnceTheServerAnswers" 16 cores:1
  "AcquisitionOnLines.SetpointTheControllerRefusesIsToldAndWrittenOnceItIsTaken" 14 cores:1
  "BusThreadsOnLines.UnconfirmedWritesAreRetriedAndToldOnce" 12 cores:1
  "WindowRun.StopAndStartClickedInTheWindowStopAndStartStoring" 12 cores:1
  "AcquisitionOnLines.AFaultInABusThreadEndsTheRunVisibly" 11 cores:1
  "AcquisitionTest.WindowLeavesAnAcquisitionTheServerEndedStopped" 11 cores:1
  "AcquisitionTest.DuringAnOutageCyclesGoOnAndTheirRowsAreKept" 10 cores:1
)
