@echo off
rem Builds kvx-greet: copies the program into usr\bin of the directory given.
copy kvx-greet.cmd "%~1\usr\bin\kvx-greet.cmd"
