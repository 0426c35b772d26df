@echo off
if "%~1"=="" (echo Hello from Korvex.) else (echo Hello, %~1.)
