@echo off
echo preremove kvx-docs 1.0-1>> var\log\sample-scripts.log
