# The RFE window.
kestrion_add_test(app_classify_rfe_tests LABEL app-classify GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/RFEDlgTest.cpp
  LIBS kestrion_cluster Qt6::Test)
