@echo off
rem Runs once, in the last stratum, after libkvx1 is installed.
echo postinstall libkvx1 1.0-1>> var\log\sample-scripts.log
