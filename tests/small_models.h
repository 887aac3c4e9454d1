// Small model files written by tests that need a real skeletal file on disk.
#pragma once

namespace dravik::test {

// Two joints ("origin" and "arm") and one mesh of one triangle, its third vertex on the arm.
inline constexpr const char* kTwoJointMd5Mesh = R"(MD5Version 10
commandline ""
numJoints 2
numMeshes 1
joints {
	"origin"	-1 ( 0 0 0 ) ( 0 0 0 )
	"arm"	0 ( 1 2 3 ) ( 0 0 0 )
}
mesh {
	shader "skin"
	numverts 3
	vert 0 ( 0 0 ) 0 1
	vert 1 ( 1 0 ) 1 1
	vert 2 ( 0 1 ) 2 1
	numtris 1
	tri 0 0 1 2
	numweights 3
	weight 0 0 1.0 ( 0 0 0 )
	weight 1 0 1.0 ( 1 0 0 )
	weight 2 1 1.0 ( 0 1 0 )
}
)";

}  // namespace dravik::test
