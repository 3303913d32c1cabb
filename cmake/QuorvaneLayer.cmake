# quorvane_layer(<target> DIRS <dir>... [FILES <file>...] [EXCLUDE <file>...] DEPS <target>...)
#
# One static library per layer, built from the .cpp files directly in each
# listed folder, plus FILES (paths below the source root), less EXCLUDE (the
# units of a folder that a lower layer builds). Tests live under tests/<dir> and are built into
# <target>_tests, discovered by CTest. With TEST_PER_DIR each folder's
# tests are a program of their own, <target>_<folder>_tests, so a layer of
# many independent units (the effects) links and runs them apart; the list
# of test programs is left in <target>_TEST_TARGETS. With TEST_LINK_WHOLE
# the test programs link the layer whole, as the product's programs do, so
# its static objects (an ordered builder run before main) are in each of
# them whichever of its symbols the tests reach.
function(quorvane_layer name)
  cmake_parse_arguments(L "TEST_PER_DIR;TEST_LINK_WHOLE" "" "DIRS;FILES;EXCLUDE;DEPS;TEST_DEPS" ${ARGN})
  set(sources)
  set(test_sources)
  set(test_groups)
  foreach(dir IN LISTS L_DIRS)
    file(GLOB dir_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${dir_sources})
    file(GLOB dir_tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*.cpp)
    list(APPEND test_sources ${dir_tests})
    if(dir_tests)
      get_filename_component(group ${dir} NAME)
      set(group_sources_${group} ${dir_tests})
      list(APPEND test_groups ${group})
    endif()
  endforeach()
  foreach(file IN LISTS L_FILES)
    list(APPEND sources ${CMAKE_SOURCE_DIR}/${file})
  endforeach()
  foreach(file IN LISTS L_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/${file})
  endforeach()

  if(sources)
    add_library(${name} STATIC ${sources})
    set(scope PUBLIC)
  else()
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${name} ${scope}
    ${CMAKE_SOURCE_DIR}/core
    ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} ${scope} ${L_DEPS})
  if(sources)
    target_compile_options(${name} PRIVATE ${QUORVANE_WARNINGS})
    quorvane_precompiled_headers(${name} LIBRARY)
    quorvane_unity_library(${name})
  endif()

  set(test_targets)
  set(test_layer ${name})
  if(L_TEST_LINK_WHOLE)
    set(test_layer "$<LINK_LIBRARY:WHOLE_ARCHIVE,${name}>")
  endif()
  if(QUORVANE_BUILD_TESTS AND test_sources)
    if(L_TEST_PER_DIR)
      foreach(group IN LISTS test_groups)
        list(APPEND test_targets ${name}_${group}_tests)
        _quorvane_layer_tests(${test_layer} ${name}_${group}_tests "${L_TEST_DEPS}" ${group_sources_${group}})
      endforeach()
    else()
      list(APPEND test_targets ${name}_tests)
      _quorvane_layer_tests(${test_layer} ${name}_tests "${L_TEST_DEPS}" ${test_sources})
    endif()
  endif()
  set(${name}_TEST_TARGETS ${test_targets} PARENT_SCOPE)
endfunction()

function(_quorvane_layer_tests layer target deps)
  add_executable(${target} ${ARGN})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${layer} ${deps} quorvane_test_build_paths GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_options(${target} PRIVATE ${QUORVANE_WARNINGS})
  quorvane_test_program(${target})
  gtest_discover_tests(${target} NO_PRETTY_VALUES
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 120)
endfunction()

# quorvane_test_program(<target>)
#
# What every test program is compiled with: the shared precompiled test
# headers (cmake/PrecompiledHeaders.cmake) and, in the optimised builds,
# -Og for the test program's own units. The code under test is compiled in
# its layer's library at the build's level (-O3 in Release) and stays so; a
# test unit is mostly GoogleTest's expansions, whose optimisation at -O3 took
# more processor time than the rest of the build together (at -Og a test
# unit compiles in about half the time, 12 % less than at -O1), for no test
# that runs noticeably faster.
#
# With QUORVANE_UNITY_TESTS the test program's units are compiled in
# batches of QUORVANE_UNITY_TESTS_BATCH, each batch one unit that includes
# them (a unity build): the inline functions and templates that every test
# unit instantiates alike (GoogleTest's assertions and printers, the
# protocol-buffer accessors, the layers' headers) are compiled and emitted
# once per batch instead of once per unit. Units that cannot share a unit
# with others are listed in QUORVANE_UNITY_TESTS_APART.
option(QUORVANE_UNITY_TESTS "Compile the test programs' units in batches (unity build)" ON)
set(QUORVANE_UNITY_TESTS_BATCH 8 CACHE STRING "Test units in one unity batch")

# A test unit keeps its helpers in a namespace of its own (the file's name
# with an s, e.g. namespace ProgramTests), not in the anonymous namespace
# that every unit of a batch shares, and undefines its macros at its end.
# Units compiled on their own (paths below the source root): the portable
# Float4 checks, which rename the project's namespace by a macro.
set(QUORVANE_UNITY_TESTS_APART
  tests/core/Engine/Context/Float4PortableLaneOperationsTest.cpp
)

function(quorvane_test_program target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-Og>)
  quorvane_precompiled_headers(${target} TESTS)
  if(QUORVANE_UNITY_TESTS)
    set_target_properties(${target} PROPERTIES
      UNITY_BUILD ON
      UNITY_BUILD_MODE BATCH
      UNITY_BUILD_BATCH_SIZE ${QUORVANE_UNITY_TESTS_BATCH})
    set(apart)
    foreach(file IN LISTS QUORVANE_UNITY_TESTS_APART)
      list(APPEND apart ${CMAKE_SOURCE_DIR}/${file})
    endforeach()
    if(apart)
      set_source_files_properties(${apart} TARGET_DIRECTORY ${target}
        PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endif()
endfunction()

# quorvane_unity_library(<target>)
#
# With QUORVANE_UNITY_LIBRARIES a library's units are compiled in batches of
# QUORVANE_UNITY_LIBRARIES_BATCH, as the test programs' are. A library unit
# spends most of its compile time in the headers it includes (the layers
# below it, the generated messages, the inline code they instantiate), not in
# its own code: in batches of 32 the layers took 816 s of processor time
# (984 s in batches of 16) instead of 2,089 s unit by unit (a cold build,
# compiler cache off). A changed unit recompiles its batch (13 s for the
# median batch, about a minute for the largest, on a loaded machine);
# QUORVANE_UNITY_LIBRARIES_BATCH=8 (or QUORVANE_UNITY_LIBRARIES=OFF) makes
# small steps for a long edit of one layer. Every unit keeps the layer's
# options (-O3 in Release); the benchmarks of the oscillator voice, the
# product's voice, the chorus and the engine period measure the same.
#
# A unit's file-scope names (its anonymous namespace, static functions,
# macros, using-directives) are seen by the units after it in its batch, where
# an overload of the same name could silently take another unit's calls. A
# unit that defines such a name which another unit of the same library
# defines too (the many Int(), Use() and Mutable() helpers, the effects'
# kGainSmoothing, ...) is compiled on its own, in
# QUORVANE_UNITY_LIBRARIES_APART, and so is a unit that cannot share a unit
# with some header: <asm/termbits.h> (SerialPortSpeed), a unit constant that a
# header declares too (GuitarAmpRecords' kHalfRadiansPerHertz,
# EnvelopeScreenPage's kNoUnit), and the catalogue's namespace
# ValueLaneTypeParameterDescriptor, which the step generator's class of that
# name excludes from any unit that includes both headers. A new unit whose
# helper takes a name another unit of its library uses gives it a name of its
# own, or joins the list.
option(QUORVANE_UNITY_LIBRARIES "Compile the layers' units in batches (unity build)" ON)
set(QUORVANE_UNITY_LIBRARIES_BATCH 32 CACHE STRING "Library units in one unity batch")

# Units compiled on their own (paths below the source root).
set(QUORVANE_UNITY_LIBRARIES_APART
  Modules/Effects/BlackChorus/EffectBlackChorus.cpp
  Modules/Effects/Chorus/EffectChorus.cpp
  Modules/Effects/Compressor/CompressorEffectDsp.cpp
  Modules/Effects/Compressor/EffectCompressor.cpp
  Modules/Effects/Decimator/EffectDecimator.cpp
  Modules/Effects/EPChorus/EPChorusEffectDsp.cpp
  Modules/Effects/EPChorus/EffectEPChorus.cpp
  Modules/Effects/EarlyReflections/EarlyReflectionsEffectDsp.cpp
  Modules/Effects/EarlyReflections/EffectEarlyReflections.cpp
  Modules/Effects/GraphicEQ/EffectGraphicEQ.cpp
  Modules/Effects/GraphicEQ/GraphicEQDescriptors.cpp
  Modules/Effects/GuitarAmp/EffectGuitarAmp.cpp
  Modules/Effects/GuitarAmp/GuitarAmpRecords.cpp
  Modules/Effects/GuitarAmp/VolumeKnobParameterDescriptor.cpp
  Modules/Effects/HarmonicChorus/EffectHarmonicChorus.cpp
  Modules/Effects/HarmonicChorus/HarmonicChorusEffectDsp.cpp
  Modules/Effects/LCRDelay/EffectLCRDelay.cpp
  Modules/Effects/MasteringLimiter/EffectMasteringLimiter.cpp
  Modules/Effects/MultibandModDelay/EffectMultibandModDelay.cpp
  Modules/Effects/MultibandModDelay/MultibandModDelayEffectDsp.cpp
  Modules/Effects/OrangeBlackPhase/EffectOrangeBlackPhase.cpp
  Modules/Effects/OrangeBlackPhase/OrangeBlackPhaseEffectDsp.cpp
  Modules/Effects/ParametricEQ/EffectParametricEQ.cpp
  Modules/Effects/Phaser/EffectPhaser.cpp
  Modules/Effects/Phaser/PhaserEffectDsp.cpp
  Modules/Effects/QelWah/EffectQelWah.cpp
  Modules/Effects/QelWah/QelWahDescriptors.cpp
  Modules/Effects/QelWah/QelWahEffectDsp.cpp
  Modules/Effects/RB7VibratoChorus/RB7VibratoChorusEffectDsp.cpp
  Modules/Effects/RedCompressor/EffectRedCompressor.cpp
  Modules/Effects/ReverseDelay/EffectReverseDelay.cpp
  Modules/Effects/RingModulator/RingModulatorEffectDsp.cpp
  Modules/Effects/SmallPhase/EffectSmallPhase.cpp
  Modules/Effects/SmallPhase/SmallPhaseEffectDsp.cpp
  Modules/Effects/StereoCrossDelay/EffectStereoCrossDelay.cpp
  Modules/Effects/StereoCrossDelay/StereoCrossDelayDescriptors.cpp
  Modules/Effects/StereoCrossDelay/StereoCrossDelayEffectDsp.cpp
  Modules/Effects/TalkingModulator/EffectTalkingModulator.cpp
  Modules/Effects/TalkingModulator/TalkingModulatorEffectDsp.cpp
  Modules/Effects/TapeEcho/EffectTapeEcho.cpp
  Modules/Effects/Tremolo/EffectTremolo.cpp
  Modules/Effects/Tremolo/TremoloEffectDsp.cpp
  Modules/Effects/Umbrel/EffectUmbrel.cpp
  Modules/Effects/Umbrel/UmbrelEffectDsp.cpp
  Modules/Effects/VintageChorus/EffectVintageChorus.cpp
  Modules/Effects/VintageCustomWah/EffectVintageCustomWah.cpp
  Modules/Effects/VintageCustomWah/VintageCustomWahDescriptors.cpp
  Modules/Effects/VintageCustomWah/VintageCustomWahEffectDsp.cpp
  Modules/Effects/VintageFlanger/EffectVintageFlanger.cpp
  Modules/Effects/VintageFlanger/VintageFlangerEffectDsp.cpp
  Modules/Effects/WaveShaper/EffectWaveShaper.cpp
  Modules/Effects/WaveShaper/WaveShaperEffectDsp.cpp
  Products/Common/Applications/Source/ServiceBrowser.cpp
  Products/Common/MainLib/Panel/ControlTestPages.cpp
  Products/Common/MainLib/Panel/EnvelopeScreenPage.cpp
  Products/Common/MainLib/Panel/FilterScreenPage.cpp
  Products/Common/MainLib/Panel/FrontPanel.cpp
  Products/Common/MainLib/Panel/InspectionMessages.cpp
  Products/Common/MainLib/Panel/InspectionPages.cpp
  Products/Common/MainLib/Panel/KeyboardTestPage.cpp
  Products/Common/MainLib/Panel/ModProcessorPages.cpp
  Products/Common/MainLib/Panel/ModScreenMainPage.cpp
  Products/Common/MainLib/Panel/ModScreenPage.cpp
  Products/Common/MainLib/Panel/SequencerLaneScreenPage.cpp
  Products/Common/MainLib/Panel/SequencerLaneStepPages.cpp
  Products/Common/MainLib/Panel/SequencerLaneUtilityPage.cpp
  Products/Common/MainLib/Panel/ServiceAudioTestPage.cpp
  Products/Common/MainLib/Panel/UtilityScreenPage.cpp
  Products/Common/MainLib/Panel/WriteScreenPage.cpp
  Products/Tessal8/MainLib/Panel/Tessal8FactoryTestScreenPage.cpp
  Products/Tessal8/MainLib/Panel/Tessal8ModScreenPage.cpp
  Products/Tessal8/MainLib/Panel/Tessal8ModSourceSelectScreenPage.cpp
  Products/Tessal8/MainLib/Panel/Tessal8PerformScreenPage.cpp
  Products/Tessal8/MainLib/Panel/Tessal8RandomizeScreenPage.cpp
  Products/Tessal8/MainLib/Panel/Tessal8WriteScreenPage.cpp
  Products/Tessal8/MainLib/Panel/VectorEGScreenPage.cpp
  Products/Tessal8/MainLib/Panel/WaveSequenceLaneScreenPage.cpp
  Products/Tessal8/MainLib/Tessal8VoiceSubRateParams.cpp
  Products/Tessal8/Product/Tessal8ProductMainOutput.cpp
  Products/Tessal8/Product/Tessal8RootObject.cpp
  UI/Panel/Hardware/PanelObjectScreenHardware.cpp
  core/API/Client/ParameterDescriptorTableRemapping.cpp
  core/API/Client/RemoteEventManager.cpp
  core/API/Client/RemoteFileSystem.cpp
  core/API/Client/RemoteObject.cpp
  core/API/Client/RemoteParameterDescriptor.cpp
  core/API/Client/RemoteSoundDatabaseView.cpp
  core/API/Client/RemoteSoundLibrary.cpp
  core/API/Client/RemoteSoundLibraryAsync.cpp
  core/API/Client/RemoteUndoManager.cpp
  core/Bank/ArpStep.cpp
  core/Bank/ArpeggiatorSlot.cpp
  core/Bank/InstrumentTrack.cpp
  core/Bank/PCM/SampleBankManager.cpp
  core/Bank/PCM/SampleDataSourceBase.cpp
  core/Bank/Performance.cpp
  core/Bank/PerformanceProgramUpdate.cpp
  core/Bank/Program.cpp
  core/Bank/Track.cpp
  core/Bank/VoiceAssignmentSettings.cpp
  core/Database/DatabaseUuidSelectorParameterDescriptor.cpp
  core/Database/NameRewriteTable.cpp
  core/Database/SoundLibrary.cpp
  core/Database/SoundLibraryExport.cpp
  core/Database/SoundLibraryRecordEdits.cpp
  core/Database/SoundListRegistry.cpp
  core/Engine/Preferences/GlobalScaleList.cpp
  core/Engine/Preferences/SystemPreferences.cpp
  core/Engine/Preferences/TestSignalGenerator.cpp
  core/MIDI/ChordWithTrigger.cpp
  core/MIDI/RelativeNote.cpp
  core/MIDI/SerialPortSpeed.cpp
  core/Parameter/Catalogue/ExpressionModulationModeParameterDescriptor.cpp
  core/Parameter/Catalogue/ParameterDescriptorPanelKnobMode.cpp
  core/Parameter/Catalogue/RhythmicStepGeneratorDescriptors.cpp
  core/Parameter/Catalogue/SwitchModulationModeParameterDescriptor.cpp
  core/Parameter/Catalogue/VelocityZoneDescriptors.cpp
  core/Parameter/Descriptors/EffectOSCParameter/EffectOSCParameterDescriptors.cpp
  core/Parameter/Descriptors/EffectOwnLfoParameter/EffectOwnLfoParameterDescriptors.cpp
  core/Parameter/SlopedDiscreteRange.cpp
  core/Storage/DefaultsManager.cpp
  core/SubRate/Components/CommonFxLfo/CommonFxLfo.cpp
  core/SubRate/Components/EQ/ThreeBandEQ.cpp
  core/SubRate/Components/EffectOwnLfo/EffectLfoBase.cpp
  core/SubRate/Components/EffectOwnLfo/EffectStereoStepLfo.cpp
  core/SubRate/Components/Filter/TwoPoleMultiFilter.cpp
  core/SubRate/Components/Filter/VantrelFilterTables.cpp
  core/SubRate/Components/Filter/ZR90FilterCoefficients.cpp
  core/SubRate/Components/Filter/ZR90FilterDsp.cpp
  core/SubRate/Components/Filter/ZR90FilterTables.cpp
  core/SubRate/Components/Modulator/GryzePhysics/GryzePhysics.cpp
  core/SubRate/Components/Modulator/GryzePhysics/GryzePhysicsContourTables.cpp
  core/SubRate/Components/Modulator/KeyTrack/KeyTrack.cpp
  core/SubRate/Components/Modulator/LFO/LFO.cpp
  core/SubRate/Components/Modulator/LFO/LfoWaveforms.cpp
  core/SubRate/Components/Modulator/LFO/MidiSync.cpp
  core/SubRate/Components/Modulator/ModulationProcessGate.cpp
  core/SubRate/Components/Modulator/ModulatorTrigger.cpp
  core/SubRate/Components/Modulator/VectorEG/ClassicVectorEG.cpp
  core/SubRate/Components/PanOutput/PanOutput.cpp
  core/SubRate/Components/PcmOsc/MultiSampleSetVelocityZoneBase.cpp
  core/SubRate/Components/PcmOsc/PcmOsc.cpp
  core/SubRate/Components/PitchMod/PitchModBase.cpp
  core/SubRate/Components/PitchMod/VoicePitchMod.cpp
  core/SubRate/Components/PitchMod/VoicePortamentoPitchMod.cpp
  core/SubRate/Components/RhythmicStepGenerator/QX5Step.cpp
  core/SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorModel.cpp
  core/SubRate/Components/RhythmicStepGenerator/SequenceControl.cpp
  core/SubRate/Components/RhythmicStepGenerator/TimingLane.cpp
  core/SubRate/Components/RhythmicStepGenerator/TimingStep.cpp
  core/SubRate/Components/VoiceAmp/VoiceAmp.cpp
  core/SubRate/Components/WaveSequencer/WaveSequencerBase.cpp
  core/SubRate/Components/WaveSequencer/WaveSequencerNoteVoices.cpp
  core/SubRate/Fx/Descriptors/EffectAlgorithmRegistry.cpp
  core/SubRate/Fx/DynamicInsertEffect.cpp
  core/SubRate/Modulation/ProcessWideModulationSources.cpp
  core/SubRate/VoiceModels/Descriptors/VoiceModelRegistry.cpp
  core/System/InstallInfoListing.cpp
  core/System/SystemUtil.cpp
  platform/Microcontroller/PanelScriptRunner.cpp
  platform/Microcontroller/ScreenCommands.cpp
  platform/Microcontroller/ScreenFont1Glyphs.cpp
  platform/Microcontroller/ScreenFont4Glyphs.cpp
  platform/Microcontroller/ScreenFont5Glyphs.cpp
  platform/Microcontroller/ScreenFont6Glyphs.cpp
  platform/Microcontroller/ScreenPng.cpp
  platform/Microcontroller/ScreenShapePictures.cpp
  platform/Microcontroller/ScreenWaveformPictures.cpp
  rpcz/Server/FileSystemServiceImpl.cpp
  rpcz/Server/ServerObjectNotificationPublisher.cpp
  rpcz/Server/SoundLibraryServiceImpl.cpp
)

function(quorvane_unity_library target)
  if(NOT QUORVANE_UNITY_LIBRARIES)
    return()
  endif()
  set_target_properties(${target} PROPERTIES
    UNITY_BUILD ON
    UNITY_BUILD_MODE BATCH
    UNITY_BUILD_BATCH_SIZE ${QUORVANE_UNITY_LIBRARIES_BATCH})
  set(apart)
  foreach(file IN LISTS QUORVANE_UNITY_LIBRARIES_APART)
    list(APPEND apart ${CMAKE_SOURCE_DIR}/${file})
  endforeach()
  if(apart)
    set_source_files_properties(${apart} TARGET_DIRECTORY ${target}
      PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()
