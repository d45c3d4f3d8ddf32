# What `cmake --install` puts under the prefix (GNUInstallDirs):
#   bin/iicadj, bin/iicadj-model
#   share/man/man1/iicadj.1.gz, iicadj-model.1.gz, iicadj-log.1.gz, iicadj-report.1.gz
#   share/iicadj/CM1795.SFD, CM1795.txt, MNT.WRK  (the sample model)
#   share/iicadj/CM1795-recipe.txt                (its recipe)
#   share/iicadj/report_views.sql                 (views for a line's dashboard)
#   share/doc/iicadj/GUIDE.md                     (the technician's guide)
# The tool reads nothing from these places by itself: it works in the folder
# it is started in, so the sample is copied to a work folder to be used.
install(TARGETS iicadj iicadj-model RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${IICADJ_DEMO_DIR}/CM1795.SFD ${IICADJ_SAMPLE_TEXT} ${IICADJ_DEMO_DIR}/MNT.WRK
              ${IICADJ_SAMPLE_RECIPE} DESTINATION ${CMAKE_INSTALL_DATADIR}/iicadj)
install(FILES ${PROJECT_SOURCE_DIR}/src/report/views.sql RENAME report_views.sql
        DESTINATION ${CMAKE_INSTALL_DATADIR}/iicadj)
install(FILES ${PROJECT_SOURCE_DIR}/doc/GUIDE.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
