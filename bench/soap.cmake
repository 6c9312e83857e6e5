# The reflective SOAP writer against a hand-written writer of the same text.
if(TARGET brask AND TARGET trisk-fixture)
  get_target_property(brask_sources brask SOURCES)
  list(FILTER brask_sources INCLUDE REGEX "/src/soap/")
  if(brask_sources)
    quarn_add_benchmark(bench_soap_writer
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/soap_writer.cpp
      LIBS brask trisk-fixture garvo)
  endif()
endif()
