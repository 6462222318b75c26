# What `cmake --install <build> --prefix <prefix>` puts into the prefix. Run paths are relative to the
# installed binaries, so the installed copy works wherever the prefix is, with the build tree gone.
#
#   <prefix>/bin/                      jbx-regsvr, jbx-dispcall, jbx4700-loader, the program JBX4700
#   <prefix>/bin/JBX4700Help/          the program's help (installed by Help/)
#   <prefix>/lib/                      the control module JBX_Ctrl.so and the platform libraries
#   <prefix>/lib/udev/rules.d/         70-jbx4700.rules (board access), 70-jbx4700-loader.rules
#   <prefix>/share/jbx4700/firmware/   the loader's firmware images (built into the loader as well)
#
# A deliverable added later joins the lists below: a program in jbx_install_programs, a shared library
# it needs in jbx_install_libraries, data beside it with an install() of its own next to its target.
include(GNUInstallDirs)

set(jbx_install_programs jbx-regsvr jbx-dispcall jbx4700-loader JBX4700)
set(jbx_install_libraries
  jbx_base jbx_automation jbx_diagnostics jbx_usbfn jbx_usbchoice jbx_simboard jbx_usbhost jbx_wdm Jbx4700Ldr
  jbx_ui jbx_ui_print jbx_ui_qtprint jbx_ui_help)

install(TARGETS ${jbx_install_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS ${jbx_install_libraries} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS JBX_Ctrl LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

install(FILES ${PROJECT_SOURCE_DIR}/Software/Loader/firmware/device.hex
              ${PROJECT_SOURCE_DIR}/Software/Loader/firmware/helper.hex
        DESTINATION ${CMAKE_INSTALL_DATADIR}/jbx4700/firmware)

# udev reads rules from <prefix>/lib/udev/rules.d for the prefix /usr; for any other prefix copy them
# to /etc/udev/rules.d (README, "Installing").
set(jbx_udev_rules_dir lib/udev/rules.d)
install(FILES ${PROJECT_SOURCE_DIR}/udev/70-jbx4700.rules DESTINATION ${jbx_udev_rules_dir})
# The loader's rule starts the installed loader through systemd-run; both paths are written into the
# installed copy.
find_program(JBX_SYSTEMD_RUN systemd-run PATHS /usr/bin /bin)
if(NOT JBX_SYSTEMD_RUN)
  message(STATUS "systemd-run not found: the installed loader rule names /usr/bin/systemd-run, which it needs")
  set(JBX_SYSTEMD_RUN /usr/bin/systemd-run)
endif()
install(CODE "
  file(READ \"${PROJECT_SOURCE_DIR}/Software/Loader/70-jbx4700-loader.rules\" rule)
  string(REPLACE \"/usr/local/bin/jbx4700-loader\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/jbx4700-loader\"
         rule \"\${rule}\")
  string(REPLACE \"/usr/bin/systemd-run\" \"${JBX_SYSTEMD_RUN}\" rule \"\${rule}\")
  set(target \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${jbx_udev_rules_dir}/70-jbx4700-loader.rules\")
  message(STATUS \"Installing: \${target}\")
  file(WRITE \"\${target}\" \"\${rule}\")
")
