@echo off
rem Runs once after kvx-base is installed: puts the default settings in place.
if not exist etc\kvx-base.conf copy etc\defaults\kvx-base.conf etc\kvx-base.conf >nul
echo postinstall kvx-base 1.1-1>> var\log\sample-scripts.log
