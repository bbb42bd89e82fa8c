#!/usr/bin/env perl
# Prints "target<TAB>source<TAB>include folder<TAB>where CMake added it<TAB>
# what of the tree it reaches" for every source file of the tree that a
# target compiles and every include folder it is compiled with, as a
# configured build folder's CMake file API reply (codemodel) states them:
# the folders of the target itself and those its links bring. A folder is
# named relative to the tree when it lies in it; what it reaches are the
# folders and files of the tree in it or behind a link in it, relative to
# the tree ("." for all of it), separated by \x1f.
# Usage: scripts/cmake-include-folders.pl build-folder source-root
use strict;
use warnings;
use Cwd qw(realpath);
use File::Find;
use File::Spec;
use JSON::PP;

my ($build, $root) = @ARGV;
my $reply = "$build/.cmake/api/v1/reply";
$root = realpath($root);

sub read_json {
    my ($name) = @_;
    open my $in, '<', "$reply/$name" or die "$reply/$name: $!\n";
    local $/;
    return decode_json(<$in>);
}

# A path of the tree relative to it ("." for the tree), or undef.
sub in_tree {
    my ($path) = @_;
    return undef unless defined $path;
    return '.' if $path eq '/' || "$root/" =~ m{^\Q$path\E/};
    return $path =~ m{^\Q$root\E/(.*)} ? $1 : undef;
}

my %reaches;
sub reaches {
    my ($folder) = @_;
    return $reaches{$folder} //= do {
        my $real = realpath($folder) // $folder;
        my @reached = grep { defined } in_tree($real);
        if (-d $real) {
            find({ no_chdir => 1, wanted => sub { push @reached, grep { defined } in_tree(realpath($_)) if -l $_ } },
                $real);
        }
        [ in_tree($real) // $real, join("\x1f", @reached) ];
    };
}

my ($index) = sort { $b cmp $a } glob "$reply/index-*.json";
die "no CMake file API reply in $build\n" unless $index;
$index =~ s{.*/}{};
my ($codemodel) = grep { $_->{kind} eq 'codemodel' } @{ read_json($index)->{objects} };
die "the reply holds no codemodel\n" unless $codemodel;

for my $ref (@{ read_json($codemodel->{jsonFile})->{configurations}[0]{targets} }) {
    my $target = read_json($ref->{jsonFile});
    my $graph = $target->{backtraceGraph};
    my @groups = @{ $target->{compileGroups} // [] };
    for my $source (@{ $target->{sources} }) {
        next if $source->{isGenerated} || !defined $source->{compileGroupIndex};
        next if File::Spec->file_name_is_absolute($source->{path});
        for my $include (@{ $groups[ $source->{compileGroupIndex} ]{includes} // [] }) {
            my $place = '';
            if (defined $include->{backtrace}) {
                my $node = $graph->{nodes}[ $include->{backtrace} ];
                $place = $graph->{files}[ $node->{file} ] . (defined $node->{line} ? ":$node->{line}" : '');
            }
            my ($shown, $reached) = @{ reaches($include->{path}) };
            print join("\t", $target->{name}, $source->{path}, $shown, $place, $reached), "\n";
        }
    }
}
