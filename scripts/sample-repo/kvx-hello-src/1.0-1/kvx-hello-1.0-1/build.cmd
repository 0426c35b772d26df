@echo off
rem Builds kvx-hello: copies the program into usr\bin of the directory given.
copy kvx-hello.cmd "%~1\usr\bin\kvx-hello.cmd"
