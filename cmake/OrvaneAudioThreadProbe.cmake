# Test copies of the Windows VST3 modules with the audio-thread probe (tests/host/probe) linked in,
# for the host test to count what processBlock does: a statically linked module binds to its own
# C runtime and winpthreads, so counting from outside, as the Linux host test does, cannot see
# them. A copy is built from the same shared code and VST3 wrapper as the shipped module, into a
# folder of its own; the shipped module and what scripts/build-windows.sh copies stay as they are.

# winpthreads' lock and wait calls the probe wraps at link time.
set(OV_PROBE_WRAPPED
    pthread_mutex_lock pthread_mutex_trylock pthread_mutex_timedlock
    pthread_rwlock_rdlock pthread_rwlock_wrlock pthread_rwlock_tryrdlock pthread_rwlock_trywrlock
    pthread_rwlock_timedrdlock pthread_rwlock_timedwrlock pthread_spin_lock pthread_spin_trylock
    pthread_cond_wait pthread_cond_timedwait sem_wait sem_trywait sem_timedwait)

# ov_add_audio_thread_probe(<plug-in target> <folder> <probe source>): target <plug-in>_VST3Probe,
# <folder>/<Product>.vst3/Contents/x86_64-win/<Product>.vst3, built only when asked for.
function(ov_add_audio_thread_probe plugin folder source)
    set(target ${plugin}_VST3Probe)
    get_target_property(product ${plugin} JUCE_PRODUCT_NAME)
    add_library(${target} MODULE EXCLUDE_FROM_ALL "${source}")
    # As JUCE makes the VST3 module: the shared code's include folders, the shared code and the
    # VST3 wrapper.
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:${plugin},INCLUDE_DIRECTORIES>)
    target_link_libraries(${target} PRIVATE ${plugin} juce::juce_audio_plugin_client_VST3)
    set_target_properties(${target} PROPERTIES
        OUTPUT_NAME "${product}"
        PREFIX ""
        SUFFIX .vst3
        LIBRARY_OUTPUT_DIRECTORY "${folder}/${product}.vst3/Contents/x86_64-win"
        POSITION_INDEPENDENT_CODE TRUE
        VISIBILITY_INLINES_HIDDEN TRUE
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden)
    foreach(symbol IN LISTS OV_PROBE_WRAPPED)
        target_link_options(${target} PRIVATE "LINKER:--wrap=${symbol}")
    endforeach()
endfunction()
