@echo off
echo preremove kvx-base 1.0-1>> var\log\sample-scripts.log
