@echo off
echo preremove kvx-hello 1.0-1>> var\log\sample-scripts.log
