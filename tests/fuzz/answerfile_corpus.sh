#!/bin/sh
# answerfile_corpus.sh -- writes the seed corpus of answerfile_fuzz: answer
# files that reach each kind of line and each refusal.
# usage: tests/fuzz/answerfile_corpus.sh [DIR]   (default: the corpus beside this script)
set -eu
dir=${1:-$(dirname "$0")/corpus/answerfile_fuzz}
rm -rf "$dir"
mkdir -p "$dir"
n=0
seed() { # seed TEXT: printf-style text, escapes allowed
    n=$((n + 1))
    printf "$1" > "$dir/seed-$(printf %02d $n)"
}
seed ''
seed 'ALWAYSCONTINUE\n'
seed 'ALWAYSCONTINUE\nINSTALLDIR=/opt/srv\nADMINPASS=s3cret\nDERBYHOME=/opt/derby\n'
seed 'LANG=fr\r\nHTTPPORT=9090\r\nUSESSL=n\r\n'
seed '# comment\n\n   \n\t# indented comment\nDATADIR=/data\n'
seed 'ADMINNAME= spaced = value # not a comment \n'
seed 'JDBCURL=mysql://db:3306/x?a=b&c=d\nCLASSPATH=/a.jar:/b.jar\nJDBCDRIVER=com.example.Driver\n'
seed 'DBPASS=\nDBUSER=root\nDBNAME=kavriondb\nDBIP=127.0.0.1\nDBPORT=1527\n'
seed 'CREATESCRIPTS=y\nSTARTSERVICES=n\nUSEDERBY=n\nUSEMYSQL=y\nMYSQLCONNECTORJAR=/opt/mysql.jar\n'
seed 'JAVABIN=/usr/bin/java\nHTTPSPORT=8443\n'
seed 'HTTPPORT=1\nHTTPPORT=2\n'
seed 'LANG=1'
seed 'JDBCURL=x\r\r\n'
seed 'DATADIR=\r'
seed '\r\n\r\n'
seed 'HTTPPROT=9090\n'
seed 'httpport=9090\n'
seed ' HTTPPORT=9090\n'
seed '=value\n'
seed 'ALWAYSCONTINUE=1\n'
seed 'ALWAYSCONTINUE \n'
seed 'USESSL\n'
seed 'LANG=1\nbogus\nHTTPPORT=1\n'
seed 'LANG=fr\nHTTPPORT=80\000\n'
seed '# \000\n'
seed 'ADMINPASS=a\nDBPASS=b\n#ADMINPASS=c\n'
seed 'LANGX=1\nLAN=1\n'
seed 'INSTALLDIR=/opt/caf\303\251\nADMINNAME=\344\275\234\n'
# The size limit: 64 KiB exactly, and one byte more.
n=$((n + 1)); head -c 65536 /dev/zero | tr '\0' '#' > "$dir/seed-$n"
n=$((n + 1)); head -c 65537 /dev/zero | tr '\0' '#' > "$dir/seed-$n"
echo "$n seeds in $dir"
