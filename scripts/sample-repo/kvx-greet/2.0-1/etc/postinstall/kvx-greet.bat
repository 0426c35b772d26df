@echo off
echo postinstall kvx-greet 2.0-1>> var\log\sample-scripts.log
