@echo off
rem Prints the release of this Korvex installation.
type "%~dp0..\etc\kvx-release"
