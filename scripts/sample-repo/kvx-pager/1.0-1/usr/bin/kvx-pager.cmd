@echo off
rem Shows text files one screen at a time.
more %*
