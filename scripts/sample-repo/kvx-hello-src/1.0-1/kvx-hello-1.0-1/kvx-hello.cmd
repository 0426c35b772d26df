@echo off
echo Hello from Korvex.
