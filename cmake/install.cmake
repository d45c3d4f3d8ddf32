# What `cmake --install` puts under the prefix (GNUInstallDirs):
#   bin/iicadj, bin/iicadj-model
#   share/man/man1/iicadj.1.gz, iicadj-model.1.gz, iicadj-log.1.gz, iicadj-report.1.gz
#   share/iicadj/CM1795.SFD, CM1795.txt, MNT.WRK  (the sample model)
#   share/iicadj/CM1795-recipe.txt                (its recipe)
#   share/iicadj/report_views.sql                 (views for a line's dashboard)
#   share/iicadj/station.conf                     (a sample station file)
#   share/doc/iicadj/GUIDE.md                     (the technician's guide)
#   share/doc/iicadj/copyright, changelog.Debian.gz  (the licence, the releases)
#   share/lintian/overrides/iicadj                (lintian's overrides, each with its reason)
#   lib/udev/rules.d/70-iicadj-i2c.rules          (the I2C nodes for the user)
#   lib/modules-load.d/iicadj.conf                (i2c-dev at every start)
#   lib/systemd/system/iicadj-station@.service    (the station on a console)
#   share/bash-completion/completions/iicadj, iicadj-model  (bash's completion)
# The tool reads nothing from these places by itself: it works in the folder
# it is started in, so the sample is copied to a work folder to be used.
install(TARGETS iicadj iicadj-model RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (`cmake --install --strip`, the Debian package) also
# drops the compilers' version notes in .comment, as distributions do.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(program iicadj iicadj-model)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()")
install(FILES ${IICADJ_DEMO_DIR}/CM1795.SFD ${IICADJ_SAMPLE_TEXT} ${IICADJ_DEMO_DIR}/MNT.WRK
              ${IICADJ_SAMPLE_RECIPE} DESTINATION ${CMAKE_INSTALL_DATADIR}/iicadj)
install(FILES ${PROJECT_SOURCE_DIR}/src/report/views.sql RENAME report_views.sql
        DESTINATION ${CMAKE_INSTALL_DATADIR}/iicadj)
install(FILES ${IICADJ_SAMPLE_STATION_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/iicadj)
install(FILES ${PROJECT_SOURCE_DIR}/doc/GUIDE.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${IICADJ_CHANGELOG_GZ}
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME iicadj)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/70-iicadj-i2c.rules DESTINATION lib/udev/rules.d)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/iicadj.conf DESTINATION lib/modules-load.d)
install(FILES ${IICADJ_STATION_UNIT} DESTINATION lib/systemd/system)
install(FILES ${IICADJ_COMPLETION_DIR}/iicadj ${IICADJ_COMPLETION_DIR}/iicadj-model
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
